// Ad-hoc look at the real window: node probe.mjs <vellumtide> <script>
import { Driver } from './webdriver.mjs';
const driver = await Driver.start(process.env);
try {
  const s = await driver.session(process.argv[2], ['--automation']);
  await new Promise((r) => setTimeout(r, 1500));
  console.log(JSON.stringify(await s.executeAsync(process.argv[3]), null, 1));
  if (process.argv[4]) await s.screenshot(process.argv[4]);
  await s.quit();
} finally {
  driver.stop();
}
