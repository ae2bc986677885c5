// Reads a workbook and writes it as XLSB with SheetJS; "inline" keeps the
// strings in the cells instead of the shared-string table.
const XLSX = require(process.argv[2] + '/node_modules/xlsx');
const wb = XLSX.readFile(process.argv[3], {cellDates: true});
XLSX.writeFile(wb, process.argv[4], {bookType: 'xlsb', bookSST: process.argv[5] !== 'inline'});
